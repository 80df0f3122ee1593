<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CWdtMain</name>
    <message>
        <source>KEL-10控制中心</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集站-共0台</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>可用网络:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>管理采集站</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置显示列</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>阵列SIP测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>单站SIP测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MT测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AMT测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSAMT测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TEM测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>航空电磁测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止任务</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器自检</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下载数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器升级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>配置仪器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>调  试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件转换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VEXACenter-V%1.%2.%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集站，共%1台</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>以太网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ZigBee</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无选中的设备！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器自检提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法切换仪器%1，请先停止任务！</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgChooseDevInfoUpdated</name>
    <message>
        <source>更新内容</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>基本信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取  消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确  认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新设备信息</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgCliCmd</name>
    <message>
        <source>CLI调试</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgConfigDev</name>
    <message>
        <source>配置仪器</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgConvertFiles</name>
    <message>
        <source>文件转换</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgDevInfo</name>
    <message>
        <source>仪器信息</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgDevMgr</name>
    <message>
        <source>设置显示设备</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgDevServerUpdate</name>
    <message>
        <source>仪器服务升级</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgDownloadFile</name>
    <message>
        <source>文件传输</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgSelfCheck</name>
    <message>
        <source>仪器自检</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgShowItem</name>
    <message>
        <source>设置显示项</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgTdipMain</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TDIP测量</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgTemMain</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TEM测量</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModelDevMgr</name>
    <message>
        <source>选择</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>编号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>告警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>测量模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>任务状态</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电压(V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>温度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>内存剩余</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>内存总量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>磁盘剩余</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>磁盘总量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS锁定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS闰秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS时间</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>卫星数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>经度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>纬度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>控制软件版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>内核版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSP版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPLD版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FPGA版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送机软件版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>控制软件构建日期</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>内核构建日期</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ARM板PCB编号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集板PCB编号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送机PCB编号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS天线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>默认方法</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开机采集</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>提示</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>程序已经运行，无法重复打开！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开程序失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>程序正在启动...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 版本:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 构建日期:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>初始化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动增益</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>测接地电阻</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>测自然电位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集测试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器自检</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>标定仪器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>标定磁棒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>测量模式切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>状态正常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不支持此仪器类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未找到请求处理流程</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请求命令超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集已经开始</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DSP程序上传失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>增益错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>硬件读错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>硬件写错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通道错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据读取超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据读取错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集开始时间过早</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止采集超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS未曾锁定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS闰秒未锁定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集开始时间错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采样率错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>计算任务停止超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止任务超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仪器饱和</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>50Hz干扰过强</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
